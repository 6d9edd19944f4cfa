#pragma once
// zrmedia's sound commands: the chunks a player reads from a file, and playback of files through
// the player item, the mixer and the wave player.

// zrmedia's exit status, as its help tells it; usage errors are 2 as in every tool of ZRAVEdit.
enum ExitStatus { Done = 0, Unreadable = 1, Usage = 2, Failed = 3 };

int audioCommand(int argc, char** argv);
int playCommand(int argc, char** argv);
