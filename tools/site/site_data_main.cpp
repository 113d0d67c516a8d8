// Made at build time, for the site: the favicons (each program's icon), a
// picture of each program for the index, and the key help the pages show,
// taken from the very tables the programs read their keys with.
//
//   yard_site_data OUT_DIR MAPS_DIR
#include <emscripten.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/banner.h"
#include "core/console.h"
#include "core/map_file.h"
#include "editor/editor.h"
#include "editor/keys.h"
#include "editor/look.h"
#include "game/built_in_maps.h"
#include "game/game.h"
#include "game/keys.h"
#include "game/look.h"
#include "game/match.h"
#include "platform/headless/headless.h"
#include "platform/keys.h"
#include "platform/pixels/pixels.h"

// A paletted PNG, compressed by Node's zlib (the pictures go over the
// network with every first visit), its palette only as long as the colours
// it uses need. Colour 0 is transparent when asked.
// (JavaScript inside, which the formatter would break.)
// clang-format off
EM_JS(int, yard_write_png, (const char* path, const uint8_t* pixels, int width, int height, const uint8_t* rgb, int clear), {
  const fs = require("fs"), zlib = require("zlib");
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    for (let k = 0; k < 8; k++) n = n & 1 ? 0xedb88320 ^ (n >>> 1) : n >>> 1;
    return n >>> 0;
  });
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
    let c = 0xffffffff;
    for (const b of body) c = crcTable[(c ^ b) & 255] ^ (c >>> 8);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE((c ^ 0xffffffff) >>> 0, body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;  // bits per index
  header[9] = 3;  // paletted
  const rows = Buffer.alloc((width + 1) * height);
  let colours = 1;
  for (let y = 0; y < height; y++) HEAPU8.subarray(pixels + y * width, pixels + (y + 1) * width).forEach((v, x) => { rows[y * (width + 1) + 1 + x] = v; colours = Math.max(colours, v + 1); });
  const parts = [Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk("IHDR", header),
    chunk("PLTE", Buffer.from(HEAPU8.subarray(rgb, rgb + colours * 3)))];
  if (clear) parts.push(chunk("tRNS", Buffer.from([0])));
  parts.push(chunk("IDAT", zlib.deflateSync(rows, { level: 9 })), chunk("IEND", Buffer.alloc(0)));
  try {
    fs.writeFileSync(UTF8ToString(path), Buffer.concat(parts));
    return 1;
  } catch (e) {
    return 0;
  }
});
// clang-format on

namespace {

namespace scan = yard::scan;

bool WritePicture(const std::string& path, const yard::IndexedImage& image, bool clearBackground) {
  uint8_t rgb[768];
  const yard::Palette& palette = yard::VgaPalette8();
  for (int i = 0; i < 256; ++i) {
    rgb[i * 3] = palette[i].r;
    rgb[i * 3 + 1] = palette[i].g;
    rgb[i * 3 + 2] = palette[i].b;
  }
  return yard_write_png(path.c_str(), image.pixels.data(), image.width, image.height, rgb, clearBackground ? 1 : 0) !=
         0;
}

// A key as a person reads it on a keyboard.
std::string KeyName(std::string_view key) {
  if (key == "\x1b") return "Esc";
  if (key == " ") return "Space";
  return std::string(key);
}
std::string ScanName(uint8_t s) {
  switch (s) {
    case scan::kUp:
      return "\u2191";
    case scan::kDown:
      return "\u2193";
    case scan::kRight:
      return "\u2192";
    case scan::kLeft:
      return "\u2190";
    default:
      return "?";
  }
}

std::string Json(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
      continue;
    }
    out += c;
  }
  return out + "\"";
}
std::string JsonList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + Json(items[i]);
  return out + "]";
}
template <std::size_t N>
std::vector<std::string> Names(const std::string_view (&keys)[N]) {
  std::vector<std::string> out;
  for (std::string_view k : keys) out.push_back(KeyName(k));
  return out;
}
template <std::size_t N>
std::vector<std::string> Names(const uint8_t (&scans)[N]) {
  std::vector<std::string> out;
  for (uint8_t s : scans) out.push_back(ScanName(s));
  return out;
}

std::string KeysScript() {
  namespace g = yard::game;
  namespace e = yard::editor;
  // The match's tables are in the order up, down, right, left.
  std::string game = "{\"directions\":[\"up\",\"down\",\"right\",\"left\"],\"players\":[";
  game += "{\"name\":\"Player 1\",\"glyph\":1,\"move\":" + JsonList(Names(g::kPlayer1MoveScans)) +
          ",\"fire\":" + JsonList(Names(g::kPlayer1Fire)) + "},";
  game += "{\"name\":\"Player 2\",\"glyph\":2,\"move\":" + JsonList(Names(g::kPlayer2Move)) +
          ",\"fire\":" + JsonList(Names(g::kPlayer2Fire)) + "}],";
  game += "\"end\":" + Json(KeyName(g::kMatchEscKey)) + "}";

  struct Row {
    std::vector<std::string> keys;
    const char* what;
  };
  const Row rows[] = {
      {Names(e::kMoveScans), "move the cursor"},
      {Names(e::kPlaceKeys), "place the glyph in the colour at the cursor"},
      {Names(e::kModeKeys), "switch between move mode and paint mode (paint mode places with every key)"},
      {Names(e::kNextColourKeys), "next colour (0 to 15)"},
      {Names(e::kColourKeys), "colour 1 to 9"},
      {Names(e::kNextCodeKeys), "next glyph (0 to 255)"},
      {Names(e::kAskCodeKeys), "type a glyph number"},
      {Names(e::kSaveKeys), "save the map"},
      {Names(e::kLoadKeys), "load a map"},
      {Names(e::kRedrawKeys), "redraw the screen"},
      {Names(e::kQuitKeys), "end the editor at once (an unsaved map is lost)"},
  };
  std::string editor = "[";
  for (const Row& r : rows)
    editor +=
        std::string(editor.size() > 1 ? "," : "") + "{\"keys\":" + JsonList(r.keys) + ",\"what\":" + Json(r.what) + "}";
  editor += "]";
  // The map menu's choices of the game's own maps, for the map list.
  std::string mapMenu = "[";
  for (const yard::game::BuiltInMap& m : yard::game::kBuiltInMaps)
    mapMenu += std::string(mapMenu.size() > 1 ? "," : "") +
               "{\"choice\":" + std::to_string(static_cast<int>(m.choice)) + ",\"map\":" + Json(m.name) + "}";
  mapMenu += "]";
  return "// Made by the build from the programs' key tables.\nconst YardKeys = {\"game\":" + game +
         ",\"editor\":" + editor + ",\"mapMenu\":" + mapMenu + "};\n";
}

// The first moment of a match on map 1.
yard::ScreenImage GameScreen(const std::string& mapsDir) {
  yard::HeadlessFrontend frontend;
  yard::Console con(frontend, "yardgame");
  yard::game::Game g(con);
  g.mapsDir = mapsDir;
  con.setMode();
  // Chosen at the map menu, as a player does: it also sets the keys the
  // match moves Player 1 with.
  frontend.typeText("1\r");
  yard::game::MapMenu(g);
  yard::game::Setup(g);
  yard::game::MatchFrame(g);
  return con.screen().image();
}

// The editor with map 1 loaded, walls chosen, waiting for a key.
yard::ScreenImage EditorScreen(const std::string& mapsDir) {
  yard::HeadlessFrontend frontend;
  yard::Console con(frontend, "yardedit");
  yard::editor::EditorState s;
  yard::editor::StartUp(con, s);
  yard::MapFileReader reader(con);
  reader.open(mapsDir + "/map");
  for (int y = 1; y <= yard::kMapHeight; ++y)
    for (int x = 1; x <= yard::kMapWidth; ++x) s.grid.at(x, y) = reader.readCell();
  reader.close();
  s.colour = 7;
  s.code = 219;
  yard::editor::FullRedraw(con, s);
  try {
    yard::editor::KeyPass(con, s);
  } catch (const yard::HeadlessIdle&) {
    // Drawn, and waiting for the first key.
  }
  return con.screen().image();
}

bool Write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: yard_site_data OUT_DIR MAPS_DIR\n");
    return 2;
  }
  const std::string out = argv[1], maps = argv[2];
  bool ok = WritePicture(out + "/icon-game.png", yard::IconImage(yard::game::kLook.icon, 4), true) &&
            WritePicture(out + "/icon-editor.png", yard::IconImage(yard::editor::kLook.icon, 4), true) &&
            WritePicture(out + "/game.png", yard::RenderScreen(GameScreen(maps)), false) &&
            WritePicture(out + "/editor.png", yard::RenderScreen(EditorScreen(maps)), false) &&
            Write(out + "/keys.js", KeysScript());
  if (!ok) {
    std::fprintf(stderr, "yard_site_data: cannot write into %s\n", out.c_str());
    return 1;
  }
  return 0;
}
