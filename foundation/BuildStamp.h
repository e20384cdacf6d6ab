#pragma once
// The one build stamp of the program: when this build was configured, in the
// C library's asctime layout without the line feed, in UTC
// ("Mon Jun 25 23:52:48 2012"). The crash report mails it and the about box
// shows it. Any thread.

namespace BuildStamp {

const char* Text();

} // namespace BuildStamp
