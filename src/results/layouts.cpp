// SPDX-License-Identifier: MIT
// Every text the dialogue and the results file hold, as layouts: the banner,
// the prompts, the results header, the column titles, the result row and the
// legend.
#include "results/layouts.h"

using namespace lay;

static_assert(kCreditText.size() == 13 && kAffiliationText.size() == 8);

namespace {

// "*" in column 12, the text from column `first`, blanks up to "*" in 57.
void add_framed_text(Layout& layout, int first, std::string_view text) {
  const int last = first + static_cast<int>(text.size()) - 1;
  layout.insert(layout.end(), {skip(1), skip(10), literal("*"), skip(first - 13), literal(text),
                               skip(56 - last), literal("*"), line_break()});
}

void add_framed_blank(Layout& layout) {
  layout.insert(layout.end(),
                {skip(1), skip(10), literal("*"), skip(44), literal("*"), line_break()});
}

void add_asterisk_row(Layout& layout) {
  layout.insert(layout.end(), {skip(1), skip(10), repeat_group(46, {literal("*")}), line_break()});
}

Layout make_banner() {
  Layout layout;
  add_asterisk_row(layout);
  add_framed_blank(layout);
  add_framed_text(layout, 23, "TESTES DE ALEATORIEDADE");
  add_framed_blank(layout);
  add_framed_text(layout, 16, "1. Teste de Autocorrelacao");
  add_framed_text(layout, 16, "2. Teste de Tendencia");
  add_framed_text(layout, 16, "3. Teste de Homogeneidade da Media");
  add_framed_text(layout, 16, "4. Teste de Homogeneidade da Variancia");
  add_framed_blank(layout);
  layout.insert(layout.end(), {skip(1), skip(10), literal("*"), literal(kCreditText), skip(23),
                               literal(kAffiliationText), literal("*"), line_break()});
  add_framed_blank(layout);
  add_asterisk_row(layout);
  layout.insert(layout.end(), {line_break(), line_break()});
  return layout;
}

}  // namespace

const Layout& banner_layout() {
  static const Layout layout = make_banner();
  return layout;
}

const Layout& series_file_prompt_layout() {
  static const Layout layout = {
      skip(1), literal("Nome do Ficheiro com a Serie Hidrologica (<20 caract.): --> "),
      hold_line()};
  return layout;
}

const Layout& results_file_prompt_layout() {
  static const Layout layout = {
      skip(1), literal("Nome do ficheiro com os resultados (<20 caract.): -->"), hold_line()};
  return layout;
}

const Layout& sub_series_question_layout() {
  static const Layout layout = {
      skip(1),
      literal("Pretende indicar ultima posicao da primeira sub-serie (Sim = S, Nao = N?: -->"),
      hold_line()};
  return layout;
}

const Layout& end_position_prompt_layout() {
  static const Layout layout = {
      skip(1),
      literal("Introduza valor da ultima posicao cronologica da primeira subserie (inteiro) = "),
      hold_line()};
  return layout;
}

const Layout& results_header_layout() {
  static const Layout layout = {skip(1), literal("Resultados para a serie do ficheiro: "),
                                text_field(20)};
  return layout;
}

const Layout& column_titles_layout() {
  static const Layout layout = {line_break(),
                                line_break(),
                                skip(1),
                                skip(11),
                                literal("T. Autocorrel."),
                                skip(4),
                                literal("T. Tendencia"),
                                skip(4),
                                literal("T. Homog. Media"),
                                skip(3),
                                literal("T. Homog. Variancia"),
                                line_break(),
                                line_break(),
                                skip(1),
                                skip(8),
                                literal("N"),
                                skip(4),
                                literal("Estat."),
                                skip(3),
                                literal("Alfap"),
                                skip(3),
                                literal("Estat."),
                                skip(3),
                                literal("Alfap"),
                                skip(5),
                                literal("Estat."),
                                skip(3),
                                literal("Alfap"),
                                skip(5),
                                literal("Estat."),
                                skip(3),
                                literal("Alfap"),
                                line_break(),
                                line_break()};
  return layout;
}

const Layout& result_row_layout() {
  static const Layout layout = {
      skip(1),       skip(7), integer_field(2),  skip(1), fixed_field(7, 3), skip(1),
      text_field(3), skip(1), fixed_field(5, 3), skip(1), fixed_field(6, 3), skip(1),
      text_field(3), skip(1), fixed_field(5, 3), skip(1), fixed_field(8, 3), skip(1),
      text_field(3), skip(1), fixed_field(5, 3), skip(1), fixed_field(8, 3), skip(1),
      text_field(3), skip(1), fixed_field(5, 3)};
  return layout;
}

const Layout& legend_layout() {
  static const Layout layout = {
      line_break(),
      line_break(),
      skip(1),
      literal("Legenda:"),
      line_break(),
      skip(1),
      skip(8),
      literal("N = E necessario usar a estatistica exacta do teste ==> valor ALFAP=2 e um valor"),
      line_break(),
      skip(1),
      skip(12),
      literal("fornecido, impossivel, a nao considerar"),
      line_break(),
      skip(1),
      skip(8),
      literal("Y = Foi usada a fd assintotica ==> valor de ALFAP a considerar")};
  return layout;
}
