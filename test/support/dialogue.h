// SPDX-License-Identifier: MIT
// The texts of the dialogue as the program writes them on standard output,
// for the tests that run it end to end.
#pragma once

#include <string>

inline const std::string kBell = " \a\r\n";
inline const std::string kSeriesPrompt =
    " Nome do Ficheiro com a Serie Hidrologica (<20 caract.): --> ";
inline const std::string kResultsPrompt = " Nome do ficheiro com os resultados (<20 caract.): -->";
inline const std::string kQuestion =
    " Pretende indicar ultima posicao da primeira sub-serie (Sim = S, Nao = N?: -->";
inline const std::string kEndPrompt =
    " Introduza valor da ultima posicao cronologica da primeira subserie (inteiro) = ";
