// The core library is the sum of the subsystem libraries it links.
