// The check every stored image passes: its type told by its first bytes, then the whole file
// decoded by a decoder made for untrusted input (libjpeg-turbo, libpng, libwebp) inside the
// server's working-memory budget. Whatever a file holds, the answer is the type or a 400.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavelo {

// Past these an image costs more to decode than a photo of a community needs.
inline constexpr int kMaxImageSide = 12000;
inline constexpr long long kMaxImagePixels = 24'000'000;

// "jpg", "png" or "webp" from the file's first bytes; nullopt for anything else.
std::optional<std::string> sniff_image(std::string_view bytes);

// "jpg", "png" or "webp" when the bytes are one whole image of the type their signature names,
// decoded to its end without a warning, with at most 12,000 pixels a side and 24 megapixels;
// otherwise throws ApiError 400.
std::string checked_image(std::string_view bytes);

}  // namespace tavelo
