#pragma once

// The audio engine's failures. They carry nothing: the type says what went wrong.

// A sound file is missing, unreadable or not a regular file.
class CantOpenFile {};

// A sound file's size cannot be found.
class CantSeekFile {};

// A sound file could not be read whole.
class FileReadError {};

// A sound's contents are not an Ogg Vorbis stream.
class CantOpenVorbisStream {};

// No audio device could be opened.
class NoDevice {};
