#pragma once
// zrmedia's sound commands: the chunks a player reads from a file, and playback of files through
// the player item, the mixer and the wave player. Exit codes as zrmedia's others:
// 0 done, 1 usage, 2 unreadable input, 3 failed.

int audioCommand(int argc, char** argv);
int playCommand(int argc, char** argv);
