#pragma once

namespace vellumix {

// Turns a raw title (zero-terminated, in a 4096-byte buffer) into a safe
// file-name stem in place: only letters, digits, "+", "-", "." and "_" stay
// (and bytes from 0x80 up with "DecodeHexStrings"), outer underscores go, a
// short extension ("Cut") is cut and the rest shortened to "Truncate" bytes.
// Returns the first byte of the result as 0..255; 0 means the title is empty.
int sanitize_title(char* title);

// Replaces every byte outside letters, digits, "+", "-" and "." by "_".
void default_replace_string(char* title);

// Decodes a title of the form "<hex digits, blanks>" in place into the bytes
// it spells; anything else is left as it is (and logged).
void decode_hex_string(char* title);

// Like default_replace_string, but keeps every byte from 0x80 up.
void alternate_replace_string(char* title);

}  // namespace vellumix
