#pragma once

namespace qvz {

// Makes this process the child subreaper of everything it starts (Linux): a descendant whose
// parent exits, one that left the peer's process group with setsid or setpgid among them,
// becomes this process's child rather than init's, so that it can still be found and ended.
// From then on the stop-signal handler (EndPeersOnStopSignals) ends every descendant too.
// Only for a program whose every child is a peer's (qvz-sim). False when the system refuses.
bool BecomeChildSubreaper();

// Ends every descendant of this process: its children are killed (SIGKILL, with their process
// groups) and reaped, round after round, as the children of those that die become its own,
// until none is left or `limitMs` has passed. Async-signal-safe: it reads /proc with system
// calls alone and allocates nothing.
void EndDescendants(int limitMs);

// Whether BecomeChildSubreaper took effect.
bool IsChildSubreaper();

} // namespace qvz
