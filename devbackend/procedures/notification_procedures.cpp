/*
 * Answers two notification calls with a fixed demonstration feed and draws the pictures it points
 * at. Both handlers validate their parameters and then call feed(), which dates its items back
 * from the call's own clock. Pictures take a separate path: findMediaPng() searches a table filled
 * on first use by running each picture's shading function through a small PNG writer. The two
 * halves meet in the file names, so a name used in an image_url has to match a key of that table.
 */
#include "devbackend/procedures/notification_procedures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <map>
#include <vector>

namespace lumora::devbackend {
namespace {

// PNG pieces: big-endian numbers, CRC-32 over each chunk, and a zlib stream of stored blocks.
void put32(std::string& out, std::uint32_t v) {
  // The shifts fix the byte order whatever the host's is: 480 (0x1E0) is written as 00 00 01 E0.
  out.push_back(char(v >> 24));
  out.push_back(char(v >> 16));
  out.push_back(char(v >> 8));
  out.push_back(char(v));
}

// Table-driven CRC over the bytes from `from` to the end. Starting with all ones and inverting at
// the end both belong to the PNG checksum; without either, decoders see a mismatch.
std::uint32_t crc32(const std::string& bytes, std::size_t from) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) {
        c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      }
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = from; i < bytes.size(); ++i) {
    c = table[(c ^ std::uint8_t(bytes[i])) & 0xFF] ^ (c >> 8);
  }
  return c ^ 0xFFFFFFFFu;
}

void chunk(std::string& png, const char* type, const std::string& data) {
  put32(png, std::uint32_t(data.size()));
  // Taken after the length is written, because a chunk's CRC covers its type and data but not its
  // length.
  const std::size_t start = png.size();
  png.append(type, 4);
  png += data;
  put32(png, crc32(png, start));
}

std::string zlibStored(const std::string& raw) {
  std::string z = "\x78\x01";
  std::size_t at = 0;
  // A stored block holds at most 65535 bytes, so a 480x240 picture, 240 * (1 + 3 * 480) = 345840
  // raw bytes, takes six. Empty input still gets one block, as the stream needs a block marked
  // last.
  do {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    const bool last = at + n == raw.size();
    z.push_back(last ? 1 : 0);
    // The length and its one's complement go low byte first, unlike the big-endian checksum at the
    // end.
    z.push_back(char(n & 0xFF));
    z.push_back(char(n >> 8));
    z.push_back(char(~n & 0xFF));
    z.push_back(char((~n >> 8) & 0xFF));
    z.append(raw, at, n);
    at += n;
  } while (at < raw.size());
  // Adler-32 of the uncompressed bytes. Both sums stay below 65521, so each fits its 16-bit half
  // of the trailer.
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  put32(z, (b << 16) | a);
  return z;
}

struct Rgb {
  double r, g, b;
};

// An RGB picture drawn by `shade` (x, y in 0..1), as PNG.
template <class Shade>
std::string drawPng(int width, int height, Shade shade) {
  // Width and height must be at least 2: the coordinates are divided by width - 1 and height - 1
  // so that the last pixel lands exactly on 1.
  std::string raw;
  raw.reserve(std::size_t(height) * (1 + 3 * width));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < width; ++x) {
      const Rgb c = shade(double(x) / (width - 1), double(y) / (height - 1));
      raw.push_back(char(std::lround(std::clamp(c.r, 0.0, 1.0) * 255)));
      raw.push_back(char(std::lround(std::clamp(c.g, 0.0, 1.0) * 255)));
      raw.push_back(char(std::lround(std::clamp(c.b, 0.0, 1.0) * 255)));
    }
  }
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  put32(header, std::uint32_t(width));
  put32(header, std::uint32_t(height));
  // The explicit length keeps the zero bytes, at which a plain C string would end.
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", zlibStored(raw));
  chunk(png, "IEND", std::string());
  return png;
}

Rgb mix(Rgb a, Rgb b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

const std::map<std::string, std::string>& mediaTable() {
  static const std::map<std::string, std::string> table = [] {
    std::map<std::string, std::string> t;
    // A blue banner with a sun over rolling hills.
    t["exam-week.png"] = drawPng(480, 240, [](double x, double y) {
      Rgb c = mix({0.01, 0.41, 0.63}, {0.22, 0.74, 0.97}, y);
      // The picture is twice as wide as it is high, so halving dy makes the sun round: its radius
      // of about 0.11 is some 52 pixels both ways.
      const double dx = x - 0.75, dy = (y - 0.3) * 0.5;
      if (dx * dx + dy * dy < 0.012) {
        c = {0.96, 0.62, 0.04};
      }
      if (y > 0.7 + 0.08 * std::sin(x * 9)) {
        // Where the wave dips, the hills begin above y = 0.7, at the highest point 0.62, so t can
        // fall to about -0.27 and the blend runs slightly past its first colour.
        c = mix({0.06, 0.73, 0.51}, {0.02, 0.48, 0.33}, (y - 0.7) / 0.3);
      }
      return c;
    });
    // An orange card with a white band.
    t["new-features.png"] = drawPng(480, 240, [](double x, double y) {
      Rgb c = mix({0.72, 0.36, 0.0}, {0.96, 0.62, 0.04}, x);
      if (std::fabs(y - 0.5) < 0.08) {
        c = mix(c, {1, 1, 1}, 0.85);
      }
      return c;
    });
    return t;
  }();
  return table;
}

std::string isoUtc(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

int limitIn(const Json& params) {
  // A missing limit is an error like a wrong one; there is no default. Text and 5.0 are refused by
  // the type test, and the range makes the narrowing to int lossless.
  auto it = params.find("p_limit");
  if (it == params.end() || !it->is_number_integer() || it->get<std::int64_t>() < 1 ||
      it->get<std::int64_t>() > 100) {
    throw RpcError{400, "22023", "parameter p_limit must be an integer in 1..100"};
  }
  return it->get<int>();
}

// Every kind once, newest first.
Json feed(const CallContext& context, int limit) {
  const std::int64_t now = context.nowSeconds;
  const std::string media = context.origin + kMediaPath;
  constexpr std::int64_t hour = 3600, day = 86400;
  Json items = Json::array();
  items.push_back({{"id", 9006},
                   {"title", "Your daily digest"},
                   {"body",
                    "You solved **12 questions** yesterday. Today's drill is kinetic energy, "
                    "\\(E_k = \\frac{1}{2}mv^2\\).\n\n[Open the question bank](/question-bank) or "
                    "read [our study tips](https://lumora.example/study-tips)."},
                   {"source_kind", "daily_digest"},
                   {"route_path", "/mcqs"},
                   {"publish_at", isoUtc(now - 2 * hour)}});
  items.push_back({{"id", 9005},
                   {"title", "New test: Waves and circuits"},
                   {"body", "Ten questions on series circuits, Ohm's law \\(V = IR\\) and waves."},
                   {"source_kind", "sa_test"},
                   {"source_id", 101},
                   {"action_url", "/assessment/101"},
                   {"publish_at", isoUtc(now - day - 3 * hour)}});
  items.push_back({{"id", 9004},
                   {"title", "New essay set: Genetics Basics"},
                   {"body", "Explain inheritance of single genes and get AI feedback in minutes."},
                   {"source_kind", "sa_essay"},
                   {"source_id", 8},
                   {"publish_at", isoUtc(now - 2 * day)}});
  items.push_back(
      {{"id", 9003},
       {"title", "Exam week is open"},
       {"body", "The competition timed exams open this week. Check your access window."},
       {"source_kind", "sa_exam"},
       {"source_id", 1},
       {"image_url", media + "exam-week.png"},
       {"action_label", "See the exams"},
       {"publish_at", isoUtc(now - 3 * day)}});
  items.push_back({{"id", 9002},
                   {"title", "Special event: Science Sprint"},
                   {"body", "Practise across **physics**, **chemistry** and **biology** at once."},
                   {"source_kind", "sa_special_event"},
                   {"source_id", 1},
                   {"route_path", "/special-events/1"},
                   {"publish_at", isoUtc(now - 4 * day)}});
  items.push_back({{"id", 9001},
                   {"title", "Welcome to Lumora"},
                   {"body", "Set a daily goal, keep your streak and earn a bigger XP boost."},
                   {"image_url", media + "new-features.png"},
                   {"action_url", "https://lumora.example/whats-new"},
                   {"action_label", "Read more"},
                   {"publish_at", isoUtc(now - 6 * day)}});
  // The items above are written in order of age, not sorted, so a new one must be placed by its
  // publish_at. A limit of 2 keeps 9006 and 9005; a limit above six returns all six.
  Json out = Json::array();
  for (std::size_t i = 0; i < items.size() && int(i) < limit; ++i) {
    out.push_back(items[i]);
  }
  return out;
}

}  // namespace

// The pointer leads into a table that isn't changed once built, so callers may keep it.
const std::string* findMediaPng(const std::string& name) {
  const auto& table = mediaTable();
  auto it = table.find(name);
  return it == table.end() ? nullptr : &it->second;
}

void registerNotificationProcedures(ProcedureRegistry& procedures) {
  procedures.add("public", "get_my_notifications", [](CallContext& context, const Json& params) {
    // Checked before the limit, so a call with both wrong reports the platform. The value itself
    // doesn't alter the feed.
    auto platform = params.find("p_platform");
    if (platform == params.end() || !platform->is_string()) {
      throw RpcError{400, "22023", "parameter p_platform must be a text"};
    }
    return feed(context, limitIn(params));
  });
  procedures.add(
      "public", "get_my_grade_notifications_json",
      [](CallContext& context, const Json& params) { return feed(context, limitIn(params)); });
}

}  // namespace lumora::devbackend
