// Demuxer names: libavformat names some demuxers by a comma-separated list
// ("matroska,webm", "mov,mp4,m4a,3gp,3g2,mj2").
#pragma once

// True when one element of the list equals the wanted name, letter case ignored.
bool DemuxerNameHas(const char* names, const char* wanted);
