#pragma once

#include <string>

// What the history face is told on the command line.
struct HistoryOptions {
  std::string file = "tessaro-history.sqlite";  // "none": no recording
  int batchSeconds = 60;                        // rows are written this often
};
