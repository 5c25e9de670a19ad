#pragma once

// How many more descriptors this process may open before the kernel
// refuses with EMFILE (its RLIMIT_NOFILE less those open).
namespace DescriptorRoom {

// Whether at least `wanted` more descriptors may be opened, `newest` being
// the descriptor the kernel has just handed out (always the lowest free one,
// so every number below it is open). Counts the open descriptors only when
// the limit is near; one that cannot even be counted means no room.
bool atLeast(int wanted, int newest);

} // namespace DescriptorRoom
