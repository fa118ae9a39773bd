// SPDX-License-Identifier: MIT
// The own name of a routine, as a traceback shows it, from its symbol:
// plain text work over the demangled name, the same on every system.
#include <cxxabi.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace platform {
namespace {

bool is_identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool opens(char c) {
  return c == '<' || c == '(' || c == '[' || c == '{';
}

bool closes(char c) {
  return c == '>' || c == ')' || c == ']' || c == '}';
}

// Just past the name of an operator whose word "operator" ends at `at`: its
// symbol ("()", "<<=", "[]"), or for new, delete and conversions the words
// up to the parameter list.
std::size_t past_operator(std::string_view name, std::size_t at) {
  if (name.substr(at, 2) == "()") return at + 2;
  if (at < name.size() && name[at] == ' ') {
    int depth = 0;
    for (; at < name.size(); ++at) {
      if (depth == 0 && name[at] == '(') break;
      if (opens(name[at])) ++depth;
      if (closes(name[at]) && depth > 0) --depth;
    }
    return at;
  }
  constexpr std::string_view symbols = "<>=!+-*/%^&|~,[]";
  while (at < name.size() && symbols.find(name[at]) != std::string_view::npos) ++at;
  return at;
}

bool is_operator_at(std::string_view name, std::size_t at) {
  constexpr std::string_view word = "operator";
  return name.substr(at, word.size()) == word &&
         (at + word.size() == name.size() || !is_identifier_char(name[at + word.size()]));
}

// The name without trailing template arguments and tags ("f<int>",
// "g[abi:cxx11]" give "f", "g"); operators keep their symbol.
std::string_view without_arguments(std::string_view name) {
  if (is_operator_at(name, 0)) return name;
  while (!name.empty() && (name.back() == '>' || name.back() == ']')) {
    int depth = 0;
    std::size_t at = name.size();
    while (at-- > 0) {
      if (closes(name[at])) ++depth;
      if (opens(name[at]) && --depth == 0) break;
    }
    if (at == std::string_view::npos || at == 0) break;
    name = name.substr(0, at);
  }
  return name;
}

// The own name in a demangled qualified name: its scopes are split at "::"
// outside brackets; a return type ends at a blank outside brackets; the
// parameter list ends the name, unless "::" follows it, when the name is
// that of an entity local to the function before it (a lambda), which then
// gives the name.
std::string_view own_name_in(std::string_view qualified) {
  std::string_view scope;      // the last scope passed
  std::string_view enclosing;  // the function a local entity stands in
  std::size_t start = 0;
  int depth = 0;
  std::size_t at = 0;
  for (; at < qualified.size(); ++at) {
    const char c = qualified[at];
    if (depth == 0 && at == start && is_operator_at(qualified, at)) {
      at = past_operator(qualified, at + 8) - 1;
      continue;
    }
    if (depth == 0 && c == '(' && at > start) {
      // A parameter list: the end, or the function of a local entity.
      const std::string_view name = qualified.substr(start, at - start);
      int inner = 0;
      std::size_t close = at;
      for (; close < qualified.size(); ++close) {
        if (opens(qualified[close])) ++inner;
        if (closes(qualified[close]) && --inner == 0) break;
      }
      if (close >= qualified.size() || qualified.substr(close + 1, 2) != "::") {
        return without_arguments(enclosing.empty() ? name : enclosing);
      }
      if (enclosing.empty()) enclosing = name;
      at = close;
      continue;
    }
    if (opens(c)) ++depth;
    if (closes(c) && depth > 0) --depth;
    if (depth != 0) continue;
    if (c == ':' && qualified.substr(at, 2) == "::") {
      // A lambda or unnamed type stands for the function it is local to.
      const std::string_view passed = qualified.substr(start, at - start);
      if (!passed.empty() && passed.front() == '{' && enclosing.empty()) enclosing = scope;
      scope = passed;
      ++at;
      start = at + 1;
    } else if (c == ' ') {
      scope = {};
      enclosing = {};
      start = at + 1;
    }
  }
  if (!enclosing.empty()) return without_arguments(enclosing);
  return without_arguments(qualified.substr(start, at - start));
}

}  // namespace

std::string own_routine_name(const char* symbol) {
  if (symbol == nullptr || *symbol == '\0') return {};
  const std::string_view raw(symbol);
  if (raw.substr(0, 2) != "_Z") {
    // A C name; a compiler's copy of it ("f.part.0", "f.cold") is f.
    return std::string(raw.substr(0, raw.find('.')));
  }
  int status = 0;
  char* demangled = abi::__cxa_demangle(symbol, nullptr, nullptr, &status);
  std::string name;
  if (status == 0 && demangled != nullptr) name = std::string(own_name_in(demangled));
  std::free(demangled);
  return name;
}

}  // namespace platform
