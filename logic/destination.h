#pragma once
#include <array>

namespace qiro {

// The three places the product can live, in the order the window's radio
// buttons are read: rb_desktop, rb_c_drive, rb_d_drive.
enum class Destination { Desktop, CDrive, DDrive };

inline constexpr std::array<Destination, 3> kDestinationReadOrder{Destination::Desktop, Destination::CDrive,
                                                                  Destination::DDrive};

}  // namespace qiro
