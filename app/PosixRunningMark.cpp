/*
 * The mark holds nothing here; making and ending it do no work.
 */
#include "app/RunningMark.h"

namespace quorvel {

TRunningMark::TRunningMark() = default;
TRunningMark::~TRunningMark() = default;

} // namespace quorvel
