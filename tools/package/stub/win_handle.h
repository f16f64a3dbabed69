#pragma once
#include "win/unique_handle.h"

// The handle kinds the stub holds: the program's own owners.
namespace qiro::package {

using UniqueFile = win::UniqueFile;
using UniqueAlgorithm = win::UniqueAlgorithm;
using UniqueHash = win::UniqueHash;

}  // namespace qiro::package
