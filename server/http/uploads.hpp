// Uploaded files: checked by their content (never by the client's name or type),
// stored under names this server makes, and served from this server's origin
// under /uploads/ (outside /api) with their type and "nosniff".
#pragma once

#include <httplib.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "http/api.hpp"
#include "http/image_check.hpp"

namespace tavelo {

// 5 MiB: the cap of every image upload unless a family chooses its own.
inline constexpr size_t kMaxImageBytes = 5u * 1024u * 1024u;
// Whole request bodies above this are refused with 413 before any route runs, whatever it declares.
inline constexpr size_t kMaxRequestBytes = 12u * 1024u * 1024u;
// What a route taking one image in a form declares: its image and the form's other fields.
inline const Declared kImageForm = body_up_to(kMaxImageBytes + kFormRoom, "La imagen supera el tamaño máximo de 5 MB");

// Checks an uploaded image (413 above max_bytes, 400 unless checked_image() takes it) and
// stores it; returns its path on this server, "/uploads/<name>".
std::string store_image(const ServerSettings& settings, const httplib::MultipartFormData& part,
                        size_t max_bytes = kMaxImageBytes);

// Stores bytes already checked by the caller under a new name with the given
// extension (letters and digits only), synced to disk with its folder entry before it returns,
// so the commit that names it comes after; returns "/uploads/<name>".
std::string store_upload(const ServerSettings& settings, std::string_view bytes, const std::string& extension);

// Deletes a file stored by store_upload, given its path or absolute address;
// anything that is not one of our upload names is ignored.
void remove_upload(const ServerSettings& settings, const std::string& path);

// This server's absolute address of a path ("/uploads/x.png" → "http://127.0.0.1:8787/uploads/x.png").
std::string absolute_url(const ServerSettings& settings, const std::string& path);

// Removes files of every folder of stored files (uploads/, documentos/, any folder a store
// declares with ArchivosGuardados) that no record names, left by a crash between storing a
// file and saving its record or between deleting a record and its file, and that are older
// than `min_age`, which spares a file uploaded just now for a record still to be saved. The
// tables' owners say which names their rows keep. Returns how many were removed.
size_t sweep_orphan_uploads(Db& db, const ServerSettings& settings, std::chrono::seconds min_age);

// GET /uploads/<name>.
void register_upload_serving(httplib::Server& server, const ServerSettings& settings);

}  // namespace tavelo
