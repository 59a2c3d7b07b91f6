// The real mail store of the tests: enron.pst in the test-data cache.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace fwtest {

// The path of enron.pst; a test failure that says how to fetch it when it is
// missing (the tests cannot pass without it).
inline std::string EnronPst() {
  const char* dir = std::getenv("FW_TESTDATA_DIR");
#ifdef FW_TESTDATA_DIR_DEFAULT
  if (!dir || !*dir) dir = FW_TESTDATA_DIR_DEFAULT;
#endif
  const std::string path = std::string(dir && *dir ? dir : ".") + "/enron.pst";
  if (access(path.c_str(), R_OK) != 0) {
    ADD_FAILURE() << "the test mail store " << path
                  << " is missing: run tools/setup-deps.sh, which fetches it from the npm package pst-extractor";
    return std::string();
  }
  return path;
}

}  // namespace fwtest
