#pragma once

// What ffprobe finds in a video file, for the tests of recordings.
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "RunProgram.h"

// One stream's fields as ffprobe names them (codec_type, codec_name, width,
// height, r_frame_rate, nb_read_packets, duration, sample_rate).
using ProbedStream = std::map<std::string, std::string>;

// The streams of `path` in file order; empty when ffprobe cannot open it.
inline std::vector<ProbedStream> ProbeStreams(const std::string& path) {
    const ProgramResult r = RunProgram(
        {"/usr/bin/ffprobe", "-v", "error", "-count_packets", "-show_entries",
         "stream=codec_type,codec_name,width,height,r_frame_rate,nb_read_packets,duration,"
         "sample_rate",
         "-of", "compact=p=0", path});
    std::vector<ProbedStream> streams;
    if (r.exitCode != 0) return streams;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        ProbedStream s;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '|');) {
            const auto equals = field.find('=');
            if (equals != std::string::npos) s[field.substr(0, equals)] = field.substr(equals + 1);
        }
        streams.push_back(s);
    }
    return streams;
}

// The first stream of `type` ("video", "audio"); empty when there is none.
inline ProbedStream StreamOf(const std::vector<ProbedStream>& streams, const std::string& type) {
    for (const ProbedStream& s : streams)
        if (s.count("codec_type") && s.at("codec_type") == type) return s;
    return {};
}
