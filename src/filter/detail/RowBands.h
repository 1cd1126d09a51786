#pragma once
#include "ImageUtil/RowBands.h"

namespace filter::detail {

// The filters split frames into row bands on the pool that every image operation shares.
using ImageUtil::for_each_row_band;

} // namespace filter::detail
