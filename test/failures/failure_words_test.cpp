// SPDX-License-Identifier: MIT
// The failures' texts in both languages: each built from the failure's own
// parts (its number, the catalogue, the math error's kind), and each the same
// text the failure's report line gives.
#include "failures/failure_words.h"

#include <gtest/gtest.h>

#include <string>

#include "failures/failure.h"

namespace {

struct DiagnosticCase {
  int number;
  const char* english;
  const char* portuguese;
};

TEST(FailureWords, DiagnosticsAsTheirReportLinesGiveThem) {
  const DiagnosticCase cases[] = {
      {9, "permission to access file denied", "permissao de acesso ao ficheiro negada"},
      {10, "cannot overwrite existing file", "nao e possivel substituir um ficheiro existente"},
      {24, "end-of-file during read", "fim do ficheiro durante a leitura"},
      {29, "file not found", "ficheiro nao encontrado"},
      {38, "error during write", "erro de escrita"},
      {41, "insufficient virtual memory", "memoria virtual insuficiente"},
      {59, "list-directed I/O syntax error", "erro de sintaxe na leitura em formato livre"},
      {64, "input conversion error", "erro de conversao na leitura"},
      {7, "diagnostic 7", "diagnostico 7"},
  };
  for (const DiagnosticCase& c : cases) {
    const Phrase phrase = diagnostic_phrase(c.number);
    EXPECT_EQ(phrase.in(Language::english), c.english) << c.number;
    EXPECT_EQ(phrase.in(Language::portuguese), c.portuguese) << c.number;
    EXPECT_EQ(diagnostic_text(c.number), c.english) << c.number;
    const std::string line =
        c.number == 41 ? out_of_memory_line() : diagnostic_line(c.number, 1, "f");
    if (c.number != 7) {
      EXPECT_NE(line.find("(" + std::to_string(c.number) + "): " + c.english), std::string::npos)
          << line;
    }
  }
}

TEST(FailureWords, MathErrorsByKind) {
  const Phrase domain = math_error_phrase("sqrt", "DOMAIN");
  EXPECT_EQ(domain.in(Language::english), "run-time error M6201: MATH (sqrt: DOMAIN error)");
  EXPECT_EQ(domain.in(Language::portuguese),
            "erro de execucao M6201: MATEMATICA (sqrt: erro de DOMINIO)");
  const Phrase overflow = math_error_phrase("exp", "OVERFLOW");
  EXPECT_EQ(overflow.in(Language::english), "run-time error M6203: MATH (exp: OVERFLOW error)");
  EXPECT_EQ(overflow.in(Language::portuguese),
            "erro de execucao M6203: MATEMATICA (exp: erro de EXCESSO)");
}

}  // namespace
