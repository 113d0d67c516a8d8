// The records of matches a front end on this machine keeps (the terminal and
// the window): files in the user's data folder, by the XDG base directory
// convention, $XDG_DATA_HOME/boltyard/matches (or ~/.local/share/...), the
// oldest removed past a limit. The replay program finds them there.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace yard {

// How many records are kept; each is a few kilobytes.
inline constexpr std::size_t kKeptMatches = 100;

// The folder, from the values of XDG_DATA_HOME and HOME (null when unset):
// a relative or empty XDG_DATA_HOME counts as unset, as the convention says;
// empty when neither gives an absolute folder.
std::string MatchFolder(const char* xdgDataHome, const char* home);
// The folder for this process's environment (HOME falling back to the
// password database).
std::string MatchFolderHere();

// Writes the record as a new file in `folder` (made, private to the user,
// when missing) named by the UTC time `now`, never over another file, then
// removes the oldest records beyond `limit`. The whole file or none appears.
// Returns the new file's path, or empty when anything failed (a full disk, a
// folder not writable): keeping a record never stops a program.
std::string KeepMatchFile(const std::string& folder, std::string_view bytes, std::time_t now,
                          std::size_t limit = kKeptMatches);
// KeepMatchFile in MatchFolderHere(), at the time of day now.
void KeepMatchHere(std::string_view bytes);

// The records in the folder, oldest first (full paths).
std::vector<std::string> KeptMatchFiles(const std::string& folder);

}  // namespace yard
