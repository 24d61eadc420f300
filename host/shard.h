// One share of a conversion run, `--shard=K/N`: N independent runs given the same sources each
// convert the files whose key (the source's path relative to what was named, see
// cli_convert.cpp) hashes to their K, so together they cover every file exactly once, and a run
// of one shard again redoes only its own files.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace ombrel {

struct Shard {
  std::size_t index = 1;  // 1 to count
  std::size_t count = 1;  // 1: the whole run
  bool whole() const { return count == 1; }
};

// "K/N" with 1 <= N <= 10000 and 0 <= K <= N; K = 0 stands for N, so that schedulers counting
// from 0 (JOB_COMPLETION_INDEX, a Slurm array 0-(N-1)) and from 1 split alike. The error is the
// French line for the user.
std::expected<Shard, std::string> parseShard(std::string_view text);

// The shard (1 to count) a key falls in: FNV-1a, 64 bits, of its bytes, the same on every
// machine and in every version.
std::size_t shardOf(std::string_view key, std::size_t count);

inline bool inShard(std::string_view key, const Shard& shard) {
  return shard.whole() || shardOf(key, shard.count) == shard.index;
}

// The report of a shard: "rapport-2-sur-3.csv"; of a whole run, "rapport.csv".
std::string shardReportName(const Shard& shard);

}  // namespace ombrel
