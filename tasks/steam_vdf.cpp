// Reading and writing Steam's binary key-value format, and reading its text
// one. The binary reader keeps each number's bytes as they were and refuses
// what it cannot keep (a type of no known size); the writer puts back
// exactly what the reader took, so unknown keys and other tools' entries
// come through unchanged.
#include "tasks/steam_vdf.h"

#include <cstring>

namespace {

// Bytes of a fixed-size value after its key; 0 for a map or a text, -1 for a
// type whose size is not known.
int valueSize(uint8_t type) {
  // KvEnd would give -1 here, but Reader::body tests for it first. 0x05 and 0x09 give -1 as well:
  // without a length there is no way to find the next item.
  switch (type) {
    case KvMap:
    case KvText:    return 0;
    case KvInt32:
    case KvFloat32:
    case KvPointer:
    case KvColour:  return 4;
    case KvUint64:
    case KvInt64:   return 8;
    default:        return -1;
  }
}

// A cursor over the whole file. `at` stays at or below bytes.size(), which the subtraction in body
// relies on.
struct Reader {
  std::string_view bytes;
  size_t at = 0;
  std::string why;

  bool fail(const char* reason) {
    if (why.empty()) why = reason;
    return false;
  }
  bool text(std::string& out) {
    const size_t end = bytes.find('\0', at);
    if (end == std::string_view::npos) return fail("a text runs to the end of the file without its NUL");
    out.assign(bytes.substr(at, end - at));
    at = end + 1;
    return true;
  }
  // A map's items up to and including its end byte.
  bool body(std::vector<KvItem>& items, size_t depth) {
    // The file's own map is depth 0, so depth 32 still parses and 33 does not; this bounds the
    // recursion on a file of nothing but opened maps.
    if (depth > kKvMaxDepth) return fail("maps are nested too deep");
    for (;;) {
      if (at >= bytes.size()) return fail("the file ends inside a map");
      const uint8_t type = static_cast<uint8_t>(bytes[at++]);
      if (type == KvEnd) return true;
      const int size = valueSize(type);
      if (size < 0) return fail("an item has a type byte of no known kind");
      // The reference stays good through the recursion below, which grows item.items and not this
      // vector.
      KvItem& item = items.emplace_back();
      item.type = type;
      if (!text(item.key)) return false;
      if (type == KvMap) {
        if (!body(item.items, depth + 1)) return false;
      } else if (type == KvText) {
        if (!text(item.value)) return false;
      } else {
        // Comparing with what is left refuses a short number before substr could hand back fewer
        // bytes: with 3 left, a KvInt32 needs 4 and fails.
        if (bytes.size() - at < static_cast<size_t>(size)) return fail("the file ends inside a number");
        item.value.assign(bytes.substr(at, static_cast<size_t>(size)));
        at += static_cast<size_t>(size);
      }
    }
  }
};

// Each call ends its list with 0x08, the outermost one too, which gives the file its own end byte.
// One text item a = b becomes 01 61 00 62 00 08; an empty list becomes a single 08. Keys and texts
// must hold no NUL, or they would read back cut there.
void write(const std::vector<KvItem>& items, std::string& out) {
  for (const KvItem& item : items) {
    out.push_back(static_cast<char>(item.type));
    out.append(item.key).push_back('\0');
    if (item.type == KvMap) {
      write(item.items, out);
    } else {
      out.append(item.value);
      if (item.type == KvText) out.push_back('\0');
    }
  }
  out.push_back(static_cast<char>(KvEnd));
}

bool sameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// the text format

struct TextReader {
  std::string_view text;
  size_t at = 0;

  void skipSpace() {
    while (at < text.size()) {
      const char c = text[at];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++at;
      } else if (c == '/' && at + 1 < text.size() && text[at + 1] == '/') {
        while (at < text.size() && text[at] != '\n') ++at;
      } else {
        return;
      }
    }
  }
  // A quoted or bare token; false at a brace, the end, or a broken quote.
  bool token(std::string& out) {
    skipSpace();
    out.clear();
    if (at >= text.size() || text[at] == '{' || text[at] == '}') return false;
    if (text[at] == '"') {
      for (++at; at < text.size() && text[at] != '"'; ++at) {
        char c = text[at];
        if (c == '\\' && at + 1 < text.size()) {
          // The escaped character is taken here, so an escaped quote does not reach the loop's
          // test and end the token. Other than n and t, a character stands for itself.
          c = text[++at];
          c = c == 'n' ? '\n' : c == 't' ? '\t' : c;
        }
        out.push_back(c);
      }
      if (at >= text.size()) return false;
      ++at;
      return true;
    }
    while (at < text.size() && !std::strchr(" \t\r\n{}\"", text[at])) out.push_back(text[at++]);
    // strchr also matches its string's ending zero, so a NUL byte stops a bare token. With nothing
    // gathered this is false, and body gives up instead of turning on the same byte.
    return !out.empty();
  }
  void skipCondition() {
    skipSpace();
    if (at < text.size() && text[at] == '[') {
      const size_t end = text.find(']', at);
      at = end == std::string_view::npos ? text.size() : end + 1;
    }
  }
  bool body(std::vector<TextKv>& items, size_t depth, bool top) {
    if (depth > kKvMaxDepth) return false;
    for (;;) {
      skipSpace();
      // The end of the text is right for the outermost list alone, a closing brace for the nested
      // ones alone.
      if (at >= text.size()) return top;
      if (text[at] == '}') {
        ++at;
        return !top;
      }
      TextKv& item = items.emplace_back();
      if (!token(item.key)) return false;
      skipCondition();
      skipSpace();
      if (at < text.size() && text[at] == '{') {
        ++at;
        item.isMap = true;
        if (!body(item.items, depth + 1, false)) return false;
      } else if (!token(item.value)) {
        return false;
      }
      skipCondition();
    }
  }
};

}  // namespace

bool parseBinaryKv(std::string_view bytes, std::vector<KvItem>& items, std::string& why) {
  // A failed parse leaves the items read before it stopped, so callers must go by the return
  // value.
  items.clear();
  if (bytes.size() > kKvMaxBytes) {
    why = "the file is larger than any Steam writes";
    return false;
  }
  Reader reader{bytes, 0, {}};
  if (!reader.body(items, 0)) {
    why = reader.why;
    return false;
  }
  if (reader.at != bytes.size()) {
    why = "bytes follow the end of the file's map";
    return false;
  }
  return true;
}

std::string writeBinaryKv(const std::vector<KvItem>& items) {
  std::string out;
  write(items, out);
  return out;
}

KvItem kvText(std::string key, std::string_view value) {
  KvItem item;
  item.type = KvText;
  item.key = std::move(key);
  item.value = value;
  return item;
}

KvItem kvInt32(std::string key, int32_t value) {
  KvItem item;
  item.type = KvInt32;
  item.key = std::move(key);
  // Unsigned, so that the shifts work on the plain bit pattern: -2 is stored as FE FF FF FF, 300
  // as 2C 01 00 00.
  const auto u = static_cast<uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) item.value.push_back(static_cast<char>((u >> shift) & 0xFF));
  return item;
}

KvItem kvMap(std::string key) {
  KvItem item;
  item.key = std::move(key);
  return item;
}

const KvItem* kvFind(const std::vector<KvItem>& items, std::string_view key) {
  for (const KvItem& item : items)
    if (sameKey(item.key, key)) return &item;
  return nullptr;
}

KvItem* kvFind(std::vector<KvItem>& items, std::string_view key) {
  // The cast to const picks the other overload; without it this would call itself without end.
  // Dropping const again is sound because the caller's vector is not const.
  return const_cast<KvItem*>(kvFind(static_cast<const std::vector<KvItem>&>(items), key));
}

int32_t kvInt32Value(const KvItem& item) {
  if (item.type != KvInt32 || item.value.size() != 4) return 0;
  uint32_t u = 0;
  // From the highest byte down: 2C 01 00 00 gives 0, 0, 1, then 1 * 256 + 44 = 300. The cast to
  // unsigned char keeps a byte of 0x80 or more from being sign-extended over the bits above it.
  for (int i = 3; i >= 0; --i) u = u << 8 | static_cast<unsigned char>(item.value[static_cast<size_t>(i)]);
  return static_cast<int32_t>(u);
}

bool parseTextKv(std::string_view text, std::vector<TextKv>& items) {
  items.clear();
  if (text.size() > kKvMaxBytes) return false;
  TextReader reader{text, 0};
  return reader.body(items, 0, true);
}

const TextKv* textKvFind(const std::vector<TextKv>& items, std::string_view key) {
  for (const TextKv& item : items)
    if (sameKey(item.key, key)) return &item;
  return nullptr;
}
