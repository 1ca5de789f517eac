// The lab's verdict words, in UTF-8, once: the journal window, the exports
// and the protocols all give them so.
#pragma once

namespace lab::texts {

inline constexpr char kConforms[] = "соответствует";
inline constexpr char kDoesNotConform[] = "не соответствует";
inline constexpr char kSeriesValid[] = "серия достоверна";
inline constexpr char kSeriesInvalid[] = "серия недостоверна";

}  // namespace lab::texts
