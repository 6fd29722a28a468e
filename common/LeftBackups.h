#pragma once
// The questions about what an in-place write cut short (a crash, a kill)
// left beside a file: asked when a source, a project or its desktop file is
// read (put the old text back, or keep the file as it is) and before a save
// goes over the file. Each backup is asked about once in a run.
#include "common/Platform.h"

#include <cstddef>
#include <string>

namespace orlo {

// Asks about each backup that FindLeftBackups finds for file: a write cut
// in its middle offers the old text back; one cut at its very end, when
// the file holds the new text whole, offers to keep the file as it is or
// to put the old text back. A text of the cut write that the answer does
// not keep in the file is kept beside it, and the user is told where.
// maxSize is the largest text the file's reader takes: a file named as
// its backup that is larger is no backup; it is named to the user (once)
// and never read.
void OfferLeftBackups(const std::string &file, bool chinese, size_t maxSize = DefaultMaxFileSize);
// Before a save over file: true when the save may go on (no backup the
// user was not told of, or the user agrees to save over it).
bool SaveOverLeftBackups(const std::string &file, bool chinese, size_t maxSize = DefaultMaxFileSize);

} // namespace orlo
