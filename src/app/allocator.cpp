// The program's allocator: jemalloc, linked into the player and the programs that measure or
// test it as the player runs (README, "Memory"). Its settings are read from this symbol as the
// first block is made, so they hold from the start for every thread and every library in the
// process (the movie module and FFmpeg's libraries take their memory from it too):
//   - a background thread gives pages back to the system, so no thread of the game pays for the
//     purge inside a malloc or a free;
//   - free pages are kept for a second before they go back (a block made and let go every frame
//     finds its pages again), then go back at once rather than staying half-released;
//   - four arenas at most: the program runs a few busy threads (the game's, the mixer, a movie's
//     decoder and converter, the MIDI loader), and every arena keeps free pages of its own.
// No subsystem changes these: one that needs memory of a kind of its own maps it itself.
extern "C" {
extern const char* malloc_conf;
const char* malloc_conf = "background_thread:true,dirty_decay_ms:1000,muzzy_decay_ms:0,narenas:4";
}
