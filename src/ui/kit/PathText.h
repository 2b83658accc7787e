#pragma once

#include <QString>

namespace nudgerly {

// File paths inside a sentence, laid out whole. A line may break after a path's slashes (between its
// folders) and nowhere else in it: a zero-width word joiner shuts every other break opportunity, such
// as after the hyphens of a file name. A path is a run without spaces that starts with "/" or "~/".
QString withWholeFileNames(const QString& text);

// What the user reads or copies of a text made by withWholeFileNames: the joiners left out.
QString withoutJoiners(QString shown);

}  // namespace nudgerly
