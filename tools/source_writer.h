#pragma once
// Helpers shared by the generators: byte strings as C++ literals, files read and written whole.

#include <filesystem>
#include <functional>
#include <iostream>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavelo::tools {

// Octal escapes never run into the next character, unlike "\x" escapes.
inline std::string cpp_string_literal(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 4 + bytes.size() / 16 + 8);
  out += "\n    \"";
  std::size_t column = 0;
  for (unsigned char c : bytes) {
    if (column >= 100) {
      out += "\"\n    \"";
      column = 0;
    }
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
      column += 1;
    } else {
      char buf[5];
      buf[0] = '\\';
      buf[1] = static_cast<char>('0' + (c >> 6));
      buf[2] = static_cast<char>('0' + ((c >> 3) & 7));
      buf[3] = static_cast<char>('0' + (c & 7));
      out.append(buf, 4);
      column += 4;
    }
  }
  out += "\"";
  return out;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The generators' common command line: <input> <output.cpp> <function-name>. `generate`
// maps the input and the function name to the source text.
inline int run_generator(int argc, char** argv, std::string_view tool, std::string_view input_name,
                         const std::function<std::string(const std::string&, const std::string&)>& generate) {
  if (argc != 4) {
    std::cerr << "usage: " << tool << " <" << input_name << "> <output.cpp> <function-name>\n";
    return 2;
  }
  try {
    write_file(argv[2], generate(argv[1], argv[3]));
  } catch (const std::exception& e) {
    std::cerr << tool << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace tavelo::tools
