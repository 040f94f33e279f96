#pragma once
// The choice of Qt Multimedia's back end, shared by everything that plays or
// records sound.

#include <QByteArray>
#include <QtGlobal>

namespace lumo::host {

// Picks Qt Multimedia's FFmpeg backend unless QT_MEDIA_BACKEND says otherwise.
// Qt 6.4's GStreamer backend crashes while building a player when the
// GStreamer base plugins are missing; FFmpeg ships inside Qt Multimedia
// itself. Read once, when Qt first touches multimedia: set it before.
inline void preferFfmpegMedia()
{
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
}

} // namespace lumo::host
