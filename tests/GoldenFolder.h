#pragma once

#include <filesystem>
#include <system_error>
#include <vector>

/** The file name in the source tree's folder (a path such as
    "tests/analysis/golden", relative to the tree's top), found from this
    header's own path, the test program's or the working folder; empty when
    the folder is not found. Golden files live there and tests compare with
    them (VELMORA_REGENERATE_GOLDEN=1 rewrites them). */
inline std::filesystem::path goldenFileIn (const std::filesystem::path& folder, const std::filesystem::path& name)
{
    std::vector<std::filesystem::path> roots;
    if (std::filesystem::path source (__FILE__); source.is_absolute())
        roots.push_back (source.parent_path().parent_path());

    std::error_code error;
    for (auto start : { std::filesystem::read_symlink ("/proc/self/exe", error), std::filesystem::current_path (error) })
        for (auto dir = start; ! dir.empty() && dir != dir.root_path(); dir = dir.parent_path())
            roots.push_back (dir);

    for (const auto& root : roots)
        if (std::filesystem::exists (root / folder))
            return root / folder / name;
    return {};
}
