/*
 * Parses a K/N share and assigns keys to shards by hash alone, so separate runs agree on the split
 * without talking to each other.
 */
#include "shard.h"

#include <charconv>

#include "run_report.h"

namespace ombrel {

namespace {

constexpr std::size_t kMostShards = 10000;
constexpr const char* kBadShard = "--shard attend K/N, par exemple --shard=2/3 (N de 1 à 10000, K de 1 à N).";

bool number(std::string_view text, std::size_t& out) {
  // Five characters are enough for 10000. The whole text must be digits, so "2/3/4" fails on
  // "3/4".
  if (text.empty() || text.size() > 5) return false;
  auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), out);
  return err == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::expected<Shard, std::string> parseShard(std::string_view text) {
  auto slash = text.find('/');
  std::size_t k = 0;
  std::size_t n = 0;
  if (slash == std::string_view::npos || !number(text.substr(0, slash), k) || !number(text.substr(slash + 1), n) ||
      n < 1 || n > kMostShards || k > n)
    return std::unexpected(kBadShard);
  // "0/3" gives shard 3 of 3, "1/3" shard 1.
  return Shard{k == 0 ? n : k, n};
}

std::size_t shardOf(std::string_view key, std::size_t count) {
  std::uint64_t hash = 14695981039346656037ull;
  // Unsigned, so bytes above 127 hash alike whether or not plain char is signed.
  for (unsigned char c : key) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  // Remainders 0 to count - 1 become shards 1 to count; count must not be 0.
  return static_cast<std::size_t>(hash % count) + 1;
}

std::string shardReportName(const Shard& shard) {
  if (shard.whole()) return std::string(kReportName);
  return "rapport-" + std::to_string(shard.index) + "-sur-" + std::to_string(shard.count) + ".csv";
}

}  // namespace ombrel
