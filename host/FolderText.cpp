/*
 * Makes absolute, normalised text from paths; an error from the system leaves the given path,
 * still normalised.
 */
#include "host/FolderText.h"

namespace qvz {

namespace {

std::filesystem::path Absolute(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    // Normalising works on the text alone: "/a/b/../c" becomes "/a/c" without resolving symbolic
    // links.
    return (ec ? path : absolute).lexically_normal();
}

} // namespace

std::string FolderText(const std::filesystem::path& folder) {
    std::filesystem::path absolute = Absolute(folder);
    // "/a/b/." normalises to "/a/b/": the folder's own name, without the separator.
    if (!absolute.has_filename() && absolute.has_relative_path()) {
        // A bare root such as "/" has no relative part and keeps its separator.
        absolute = absolute.parent_path();
    }
    return absolute.string();
}

std::string FileInFolderText(const std::filesystem::path& folder, const std::string& name) {
    return Absolute(folder / name).string();
}

} // namespace qvz
