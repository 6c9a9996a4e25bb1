// The files of one run by their role: the name each is opened by and the channel it is
// used under. The first pass has the script and the work file open; the second the work
// file and the output script, with a directive's binary file beside them while it is
// listed.
#pragma once

#include <string_view>

namespace morlack::conversion {

inline constexpr std::string_view kDefaultScriptName = "PATCH.PAT";
inline constexpr std::string_view kWorkFileWriteName = "Temp.txt";
inline constexpr std::string_view kWorkFileReadName = "temp.txt";
inline constexpr std::string_view kOutputScriptName = "OUTPUT.PAT";
// The work file as it stands on disk, made upper-case whatever case it was opened in.
inline constexpr std::string_view kWorkFileShownName = "TEMP.TXT";

inline constexpr int kScriptChannel = 1;       // binary: probed for its length, then loaded
inline constexpr int kWorkFileOutChannel = 2;  // output: written by the first pass
inline constexpr int kWorkFileInChannel = 1;   // input: read by the second pass
inline constexpr int kOutputChannel = 2;       // output: written by the second pass
inline constexpr int kBinaryChannel = 3;       // binary: the file a directive names

}  // namespace morlack::conversion
