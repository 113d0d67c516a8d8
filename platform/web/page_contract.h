// What the page (site/shell.js) and the program agree on when they call each
// other. The build turns this file into the site's page_contract.js, so the
// page reads these very values as YardContract.kName: change one here and
// both sides change. gen_page_contract.py reads only lines of the form
// `inline constexpr int kName = value;` and refuses any other constexpr.
#pragma once

namespace yard::page {

// The first argument of the page's sleep: how long the program gives the
// page its event loop back.
inline constexpr int kSleepTimer = 1;    // until a timer of `ms` fires, or a key
inline constexpr int kSleepYield = 2;    // once round the event loop, then straight back
inline constexpr int kSleepForever = 3;  // until a key or another event of the page

// The modifiers of a key event as the page passes them to yard_web_key.
inline constexpr int kModShift = 1;
inline constexpr int kModCtrl = 2;
inline constexpr int kModAlt = 4;
inline constexpr int kModMeta = 8;
inline constexpr int kModAltGraph = 16;

// The bits of yard_web_key's answer.
inline constexpr int kKeyTaken = 1;       // keep the press from the browser
inline constexpr int kKeyFullScreen = 2;  // switch full screen
inline constexpr int kKeyToProgram = 4;   // a key went to the program: wake it
// yard_web_translate_key answers kKeyTaken and kKeyFullScreen as above, and
// the console key shifted up by this many bits.
inline constexpr int kTranslatedKeyShift = 8;

// yard_web_translate_key's console keys from this one up are those only a
// typed line takes (characters code page 437 lacks, lone accents): the
// page's own program gets them, another page's program never.
inline constexpr int kLineOnlyKeys = 512;

// Room for each of a key event's two texts (key and code) in the program's
// memory, the terminating zero included; the page writes them there before
// calling yard_web_key.
inline constexpr int kKeyTextBytes = 64;

// yard_web_mouse's action and button, as MouseEvent numbers them.
inline constexpr int kMousePress = 0;
inline constexpr int kMouseDrag = 1;
inline constexpr int kMouseRelease = 2;
inline constexpr int kMouseLeft = 0;
inline constexpr int kMouseMiddle = 1;
inline constexpr int kMouseRight = 2;

// yard_web_pad: the device numbers of the two touch control sets (this plus
// the player, 0 or 1; a gamepad is its own index), how many buttons of the
// standard gamepad layout count, and the bits of its answer (and of
// yard_web_pad_frame's).
inline constexpr int kPadTouchDevice = 100;
inline constexpr int kPadButtons = 17;
inline constexpr int kPadKeys = 1;       // keys went to the program: wake it
inline constexpr int kPadRedraw = 2;     // the picture changes (a note comes or goes)
inline constexpr int kPadCallAgain = 4;  // call yard_web_pad_frame next animation frame

// A picture as the program hands it to the page (and the host's page to the
// other pages of an online match) is a view as the online wire lays it out:
// platform/web/site/wire.js, which the build makes wire.h from.

}  // namespace yard::page
