// SPDX-License-Identifier: MIT
// The failures' texts of the command line in both of its languages.
#include "failures/failure_words.h"

#include <array>
#include <cerrno>
#include <string>
#include <utility>

#include "failures/failure.h"
#include "platform/platform.h"

namespace {

constexpr std::array<std::pair<int, std::string_view>, 11> kDiagnostics = {{
    {9, "permissao de acesso ao ficheiro negada"},
    {10, "nao e possivel substituir um ficheiro existente"},
    {24, "fim do ficheiro durante a leitura"},
    {29, "ficheiro nao encontrado"},
    {30, "falha na abertura"},
    {38, "erro de escrita"},
    {41, "memoria virtual insuficiente"},
    {42, "dispositivo inexistente"},
    {43, "nome de ficheiro mal formado"},
    {59, "erro de sintaxe na leitura em formato livre"},
    {64, "erro de conversao na leitura"},
}};

struct OsError {
  int number;
  std::string_view text;
};

const std::array<OsError, 22> kOsErrors = {{
    {EPERM, "operacao nao permitida"},
    {ENOENT, "ficheiro ou pasta inexistente"},
    {EIO, "erro de entrada/saida"},
    {ENXIO, "dispositivo ou endereco inexistente"},
    {EBADF, "descritor de ficheiro invalido"},
    {ENOMEM, "memoria insuficiente"},
    {EACCES, "permissao negada"},
    {EBUSY, "dispositivo ou recurso ocupado"},
    {EEXIST, "o ficheiro ja existe"},
    {ENODEV, "dispositivo inexistente"},
    {ENOTDIR, "nao e uma pasta"},
    {EISDIR, "e uma pasta"},
    {EINVAL, "argumento invalido"},
    {ENFILE, "demasiados ficheiros abertos no sistema"},
    {EMFILE, "demasiados ficheiros abertos"},
    {EFBIG, "ficheiro grande demais"},
    {ENOSPC, "sem espaco no dispositivo"},
    {EROFS, "sistema de ficheiros so de leitura"},
    {EPIPE, "canal fechado do outro lado"},
    {ENAMETOOLONG, "nome de ficheiro longo demais"},
    {ELOOP, "demasiados niveis de ligacoes simbolicas"},
    {EDQUOT, "quota de disco excedida"},
}};

struct MathKind {
  std::string_view name;
  std::string_view portuguese;
};

constexpr std::array<MathKind, 6> kMathKinds = {{
    {"DOMAIN", "erro de DOMINIO"},
    {"SING", "erro de SINGULARIDADE"},
    {"OVERFLOW", "erro de EXCESSO"},
    {"UNDERFLOW", "erro de DEFEITO"},
    {"TLOSS", "perda TOTAL de precisao"},
    {"PLOSS", "perda PARCIAL de precisao"},
}};

}  // namespace

Phrase diagnostic_phrase(int number) {
  for (const auto& [known, text] : kDiagnostics) {
    if (known == number) return {diagnostic_text(number), std::string(text)};
  }
  return {diagnostic_text(number), "diagnostico " + std::to_string(number)};
}

Phrase os_error_phrase(int os_error) {
  const std::string english = platform::os_error_text(os_error);
  for (const OsError& known : kOsErrors) {
    if (known.number == os_error) return {english, std::string(known.text)};
  }
  return {english, "erro do sistema " + std::to_string(os_error)};
}

Phrase math_error_phrase(std::string_view function, std::string_view kind) {
  const std::string line = math_error_line(kind);  // "run-time error M6201: MATH"
  const std::string code = "M" + std::to_string(math_error_number(kind));
  std::string portuguese_kind = "erro " + std::string(kind);
  for (const MathKind& known : kMathKinds) {
    if (known.name == kind) portuguese_kind = known.portuguese;
  }
  return {line + " (" + std::string(function) + ": " + std::string(kind) + " error)",
          "erro de execucao " + code + ": MATEMATICA (" + std::string(function) + ": " +
              portuguese_kind + ")"};
}
