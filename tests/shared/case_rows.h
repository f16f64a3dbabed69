#pragma once
// The tables that the C++ tests and the Python tools' tests both read: one
// case a line, fields separated by '|', blank lines and lines starting with
// '#' skipped. Each reader then takes the fields it knows.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace qiro::testing {

// Every case row of the table at `path`, split at each '|'. A table that
// cannot be opened fails the calling test and gives no rows.
inline std::vector<std::vector<std::string>> shared_case_rows(const char* path) {
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << path;
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line.front() == '#') continue;
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1)
      fields.push_back(line.substr(start, bar - start));
    fields.push_back(line.substr(start));
    rows.push_back(std::move(fields));
  }
  return rows;
}

}  // namespace qiro::testing
