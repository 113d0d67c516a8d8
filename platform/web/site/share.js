// A map carried by a link: its bytes compressed (deflate) after the link's
// "#", so no server stores anything. The part after "#" is
//
//   name=NAME&map=DATA
//
// NAME the map's base name, percent-encoded; DATA the map file as
// link_data.js packs it, checked there and then by the programs' own map
// reader (through the map pictures, maps.js).
"use strict";

const YardShare = (() => {
  const MAX_LINK_DATA = 24 * 1024;  // characters of DATA: far above any map's
  const MAX_MAP_BYTES = 64 * 1024;  // a map file is 1.6 to 4 KB
  const MAX_NAME = 120;             // characters of a shared map's name

  // How far a link's map is read, and why a damaged one is refused.
  const WORDS = {
    maxText: MAX_LINK_DATA, maxBytes: MAX_MAP_BYTES,
    tooLong: "it is longer than any map's link",
    characters: "it holds characters a link's map never has",
    short: "it holds no map",
    tooLarge: "it unpacks to more than any map holds",
    damaged: "its map does not unpack (the link was cut short or changed)",
    changed: "its map is not the one it was made with (the link was changed)",
  };

  // The link's part after "#" for a map.
  async function fragment(name, bytes) {
    return `name=${encodeURIComponent(name)}&map=${YardLinkData.toBase64url(await YardLinkData.pack(bytes))}`;
  }

  // The link that opens the map list with the shared map.
  async function link(name, bytes) {
    return new URL(`maps.html#${await fragment(name, bytes)}`, location.href).href;
  }

  // What a link carries: null when its part after "#" holds no map, else
  // { name, bytes } or { problem } saying why the link is damaged.
  async function read(hash) {
    const params = new URLSearchParams(hash.replace(/^#/, ""));
    if (!params.has("map")) return null;
    const data = params.get("map");
    let name = params.get("name") || "";
    // Only what a name can be: no folder, no control characters.
    name = [...name].filter((c) => c >= " " && c !== "/" && c !== "\u007f").join("").trim().slice(0, MAX_NAME);
    if (!name || name === "." || name === "..") name = "shared map";
    try {
      return { name, bytes: await YardLinkData.read(data, WORDS) };
    } catch (err) {
      return { name, problem: `This link is damaged: ${err.message}. Nothing was stored.` };
    }
  }

  // A name as it may be shown: characters that turn the text's direction
  // or take no room (a right-to-left override, a zero-width space) would let
  // a name pass for another, so each is shown as its code.
  function visibleName(name) {
    return String(name).replace(/[\p{Bidi_Control}\p{Default_Ignorable_Code_Point}]/gu,
      (c) => `[U+${c.codePointAt(0).toString(16).toUpperCase().padStart(4, "0")}]`);
  }

  return { link, fragment, read, crc32: YardLinkData.crc32, visibleName };
})();
