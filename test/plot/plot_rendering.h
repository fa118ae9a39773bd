// SPDX-License-Identifier: MIT
// Checking an SVG document with real tools: parsed by xmllint, rendered to
// PNG by rsvg-convert, and the PNG decoded (zlib inflate and the five PNG
// row filters) so that its pixels can be looked at.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace rendering {

struct ToolRun {
  int status = -1;     // exit status; -1 when it did not exit normally
  std::string output;  // standard output and standard error together
};

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the program (found on PATH) with standard output and standard error
// in `log`.
inline ToolRun run_tool(const std::vector<std::string>& argv, const std::string& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  ToolRun run;
  const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    run.output = argv[0] + ": cannot be started";
    return run;
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
  run.output = slurp(log);
  return run;
}

struct Rgba {
  int r = 0, g = 0, b = 0, a = 0;
};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // row by row, four bytes a pixel
  Rgba at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                           static_cast<std::size_t>(x)) *
                          4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
  }
};

inline std::uint32_t big_endian(const std::string& s, std::size_t at) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

inline int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// A non-interlaced 8-bit RGB or RGBA PNG, as RGBA; nullopt (with the reason
// in `why`) for anything else.
inline std::optional<Image> decode_png(const std::string& png, std::string& why) {
  if (png.size() < 8 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) {
    why = "no PNG signature";
    return std::nullopt;
  }
  Image image;
  int channels = 0;
  std::string compressed;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = big_endian(png, at);
    const std::string type = png.substr(at + 4, 4);
    if (at + 12 + length > png.size()) break;
    const std::string data = png.substr(at + 8, length);
    if (type == "IHDR") {
      image.width = static_cast<int>(big_endian(data, 0));
      image.height = static_cast<int>(big_endian(data, 4));
      const int depth = static_cast<unsigned char>(data[8]);
      const int colour = static_cast<unsigned char>(data[9]);
      const int interlace = static_cast<unsigned char>(data[12]);
      channels = colour == 6 ? 4 : (colour == 2 ? 3 : 0);
      if (depth != 8 || channels == 0 || interlace != 0) {
        why = "unsupported PNG layout";
        return std::nullopt;
      }
    } else if (type == "IDAT") {
      compressed += data;
    }
    at += 12 + length;
  }
  const std::size_t stride = static_cast<std::size_t>(image.width) * channels;
  std::vector<std::uint8_t> raw((stride + 1) * static_cast<std::size_t>(image.height));
  uLongf raw_size = raw.size();
  if (channels == 0 ||
      uncompress(raw.data(), &raw_size, reinterpret_cast<const Bytef*>(compressed.data()),
                 compressed.size()) != Z_OK ||
      raw_size != raw.size()) {
    why = "image data does not inflate to the image's size";
    return std::nullopt;
  }
  std::vector<std::uint8_t> pixels(stride * static_cast<std::size_t>(image.height));
  for (std::size_t y = 0; y < static_cast<std::size_t>(image.height); ++y) {
    const std::uint8_t filter = raw[y * (stride + 1)];
    const std::uint8_t* in = &raw[y * (stride + 1) + 1];
    std::uint8_t* out = &pixels[y * stride];
    const std::uint8_t* up = y > 0 ? &pixels[(y - 1) * stride] : nullptr;
    for (std::size_t i = 0; i < stride; ++i) {
      const int a = i >= static_cast<std::size_t>(channels) ? out[i - channels] : 0;
      const int b = up ? up[i] : 0;
      const int c = (up && i >= static_cast<std::size_t>(channels)) ? up[i - channels] : 0;
      int predictor = 0;
      switch (filter) {
        case 0:
          predictor = 0;
          break;
        case 1:
          predictor = a;
          break;
        case 2:
          predictor = b;
          break;
        case 3:
          predictor = (a + b) / 2;
          break;
        case 4:
          predictor = paeth(a, b, c);
          break;
        default:
          why = "unknown row filter";
          return std::nullopt;
      }
      out[i] = static_cast<std::uint8_t>(in[i] + predictor);
    }
  }
  image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
  for (std::size_t p = 0; p < static_cast<std::size_t>(image.width) * image.height; ++p) {
    for (int k = 0; k < 4; ++k) {
      image.rgba[p * 4 + static_cast<std::size_t>(k)] =
          k < channels
              ? pixels[p * static_cast<std::size_t>(channels) + static_cast<std::size_t>(k)]
              : 255;
    }
  }
  return image;
}

// The document written to dir/name.svg, parsed by xmllint and rendered by
// rsvg-convert, both without a word; the rendering, decoded.
inline std::optional<Image> parse_and_render(const std::string& svg, const std::string& dir,
                                             const std::string& name) {
  const std::string svg_path = dir + "/" + name + ".svg";
  const std::string png_path = dir + "/" + name + ".png";
  {
    std::ofstream out(svg_path, std::ios::binary);
    out << svg;
  }
  const ToolRun lint = run_tool({"xmllint", "--noout", svg_path}, dir + "/xmllint.log");
  EXPECT_EQ(lint.status, 0) << name << ": " << lint.output;
  EXPECT_EQ(lint.output, "") << name;
  const ToolRun render =
      run_tool({"rsvg-convert", "--format=png", "-o", png_path, svg_path}, dir + "/rsvg.log");
  EXPECT_EQ(render.status, 0) << name << ": " << render.output;
  EXPECT_EQ(render.output, "") << name;
  if (lint.status != 0 || render.status != 0) return std::nullopt;
  std::string why;
  std::optional<Image> image = decode_png(slurp(png_path), why);
  EXPECT_TRUE(image) << name << ": " << why;
  return image;
}

// The start tag holding `marker` (an attribute such as id="split"); empty
// when there is none. Plain searches: the documents are too long for
// std::regex.
inline std::string tag_with(const std::string& svg, const std::string& marker) {
  const std::size_t at = svg.find(marker);
  if (at == std::string::npos) return {};
  const std::size_t begin = svg.rfind('<', at);
  const std::size_t end = svg.find('>', at);
  return svg.substr(begin, end - begin + 1);
}

// The value of the attribute in a start tag; empty when it is not there.
inline std::string attribute(const std::string& tag, const std::string& name) {
  const std::string key = " " + name + "=\"";
  const std::size_t at = tag.find(key);
  if (at == std::string::npos) return {};
  const std::size_t begin = at + key.size();
  return tag.substr(begin, tag.find('"', begin) - begin);
}

// The rectangle of the element with this id.
struct Box {
  double x = 0, y = 0, width = 0, height = 0;
};
inline std::optional<Box> box_of(const std::string& svg, const std::string& id) {
  const std::string tag = tag_with(svg, "id=\"" + id + "\"");
  if (tag.empty()) return std::nullopt;
  return Box{std::stod(attribute(tag, "x")), std::stod(attribute(tag, "y")),
             std::stod(attribute(tag, "width")), std::stod(attribute(tag, "height"))};
}

// The year axis as its labels state it: year -> x of the label.
inline std::map<double, double> year_ticks(const std::string& svg) {
  std::map<double, double> ticks;
  const std::string marker = "<text class=\"year-tick\"";
  for (std::size_t at = svg.find(marker); at != std::string::npos; at = svg.find(marker, at + 1)) {
    const std::size_t close = svg.find('>', at);
    const std::string tag = svg.substr(at, close - at + 1);
    const std::string label = svg.substr(close + 1, svg.find('<', close) - close - 1);
    ticks[std::stod(label)] = std::stod(attribute(tag, "x"));
  }
  return ticks;
}

}  // namespace rendering
