#pragma once

// Path texts: the pieces of a path, and paths as the user types them.
//
// A path's pieces follow POSIX's dirname and basename: "/"s at the end of a path do not
// count ("/rec/out/" names the folder out), and a bare name ("side.wav") lies in the
// current folder, ".".

#include <string>
#include <string_view>

namespace varnolt::platform {

// The folder that holds the entry path names: "/rec" for "/rec/side.wav" and "/rec/out/",
// "/" for an entry of the root folder (and for "/" itself), "." for a bare name and for "".
std::string FolderOf(std::string_view path);

// The name of the entry path names, the last component: "side.wav" for "/rec/side.wav",
// "out" for "/rec/out/", the name itself for a bare name, "" for "/" and "".
std::string_view FileNameOf(std::string_view path);

// The path without every "/" and "\" at its end: "out/" and "out\\" become "out", and the
// root folder "/" becomes "". A path typed on another system may end in its separator too.
std::string WithoutTrailingSeparators(std::string path);

}  // namespace varnolt::platform
