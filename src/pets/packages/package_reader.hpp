// The reader of pet packages ("tovik-skin" zip archives): the whole package is
// read into memory and checked, and either its checked contents or the text
// of the first problem come back. It writes nothing, and no entry name of an
// archive is ever used as a path: the two files have fixed slots.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/file_services.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace tovik::pets {

inline constexpr std::string_view kManifestEntry = "pet.json";
inline constexpr std::string_view kSpritesheetEntry = "spritesheet.webp";
inline constexpr std::size_t kManifestLimit = 1'048'576;
inline constexpr std::size_t kSpritesheetLimit = 12'582'912;
inline constexpr std::size_t kMaxPetIdBytes = 128;
// The archive itself: room for both entries stored uncompressed, their headers
// and the central directory. A larger file cannot be a good package.
inline constexpr std::size_t kPackageFileLimit = kManifestLimit + kSpritesheetLimit + 1'048'576;

struct PetPackage {
  std::string spritesheet;          // the whole entry, uncompressed
  support::json::Value manifest;    // the parsed pet.json object
};

// Opens, walks and checks the archive at `path`, in the order of its central
// directory; the first failure is the answer. Entry sizes are checked as the
// archive declares them and again while the bytes are inflated, so an entry
// that lies about its size cannot make the reader hold more than its limit.
// The archive's bytes are read through `files`.
Result<PetPackage> read_pet_package(std::string_view path,
                                    platform::FileServices& files = platform::default_file_services());

// The manifest half of the checks: id, frame and sheet sizes, the animations
// (in ascending byte order of their names) and spritesheetPath.
Status validate_pet_manifest(const support::json::Value& manifest);

}  // namespace tovik::pets
