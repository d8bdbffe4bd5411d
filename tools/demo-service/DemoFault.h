#pragma once

#include <QString>

//! A misbehaviour the service is told to show on its next answers.
struct DemoFault
{
    enum class Kind {
        //! Answer with value as the status code and a small JSON error body.
        Status,
        //! Wait value milliseconds before answering; combines with one other fault.
        Delay,
        //! A body that is not JSON at all.
        Malformed,
        //! Valid JSON of the wrong shape (string ids).
        WrongShape,
        //! Half of the JSON body, with a Content-Length that matches what is sent.
        Truncated,
        //! Close the connection halfway through the headers.
        DropInHeaders,
        //! Announce the whole body, send half of it, then close the connection.
        DropInBody,
        //! Never answer until the faults are cleared.
        Stall,
        //! Answer with value as a redirect status (301, 302, 303, 307 or 308) whose Location is
        //! target followed by the request's path and query: the same request, sent elsewhere.
        Redirect,
        //! The usual answer with its body padded by spaces to value bytes (still valid JSON),
        //! its Content-Length announcing them all: an answer far larger than its kind needs.
        Oversized,
        //! The headers at once, then the body one byte every value milliseconds: an answer
        //! that never stops arriving, and never goes quiet long enough to time out.
        Drip,
        //! Answer with body as it stands, of contentType, whatever was asked: a page, a logo
        //! or an answer the service would never send.
        Replace,
        //! The usual answer with one more header, header (a name and its value).
        ExtraHeader,
    };
    static constexpr int UntilCleared = -1;

    Kind kind = Kind::Status;
    int value = 0;
    //! How many answers the fault affects, or UntilCleared.
    int count = 1;
    //! Only requests whose path (relative, e.g. "api/feed/") starts with this are affected.
    QString pathPrefix;
    //! How many matching answers go out unchanged before the fault starts.
    int after = 0;
    //! Where a redirect sends the client: a base address ending in "/".
    QString target = {};
    //! What Replace sends.
    QByteArray contentType = {};
    QByteArray body = {};
    //! What ExtraHeader adds.
    QPair<QByteArray, QByteArray> header = {};
};
