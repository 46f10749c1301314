/*
 * Keeps one libcurl easy handle together with the header and recipient lists, the POST body and
 * the MIME parts it points at, so that they live exactly as long as the handle and go with it in
 * the destructor. The constructor sets the options every transfer shares. A channel's prepare()
 * then calls the setters, and each setter frees what it set before.
 */
#include "notify/CurlTransfer.h"

namespace {

// curl_slist_append copies each line, so the QByteArrays may go once this returns; an empty list
// gives nullptr.
curl_slist* listOf(const QList<QByteArray>& lines) {
    curl_slist* list = nullptr;
    for (const QByteArray& line : lines)
        list = curl_slist_append(list, line.constData());
    return list;
}

// The server's answer is not read: kept it would only cost memory.
size_t discard(char*, size_t size, size_t count, void*) {
    // Returning the full size tells libcurl every byte was taken; any other value would make it
    // abort the transfer.
    return size * count;
}

} // namespace

CurlTransfer::CurlTransfer(Notification notification)
    : m_notification(std::move(notification))
    , m_handle(curl_easy_init()) {
    // With no handle nothing more is set; the caller finds out through handle() returning null.
    if (!m_handle)
        return;
    // Lets whoever holds only the easy handle get back to this object through CURLINFO_PRIVATE.
    curl_easy_setopt(m_handle, CURLOPT_PRIVATE, this);
    // libcurl writes its failure text here; the buffer is a member, so it lives as long as the
    // handle.
    curl_easy_setopt(m_handle, CURLOPT_ERRORBUFFER, m_error);
    curl_easy_setopt(m_handle, CURLOPT_WRITEFUNCTION, &discard);
    // Several threads, and no signal may interrupt the console's.
    curl_easy_setopt(m_handle, CURLOPT_NOSIGNAL, 1L);
    // Cleaning up never waits for a name lookup still under way.
    curl_easy_setopt(m_handle, CURLOPT_QUICK_EXIT, 1L);
}

// The handle goes first, before the lists and MIME parts it still points at.
CurlTransfer::~CurlTransfer() {
    if (m_handle)
        curl_easy_cleanup(m_handle);
    curl_mime_free(m_mime);
    curl_slist_free_all(m_headers);
    curl_slist_free_all(m_recipients);
}

void CurlTransfer::setHeaders(const QList<QByteArray>& headers) {
    // The old list is freed before it is replaced, so no list is ever leaked.
    curl_slist_free_all(m_headers);
    m_headers = listOf(headers);
    curl_easy_setopt(m_handle, CURLOPT_HTTPHEADER, m_headers);
}

void CurlTransfer::setRecipients(const QList<QByteArray>& recipients) {
    curl_slist_free_all(m_recipients);
    m_recipients = listOf(recipients);
    curl_easy_setopt(m_handle, CURLOPT_MAIL_RCPT, m_recipients);
}

// CURLOPT_POSTFIELDS keeps only the pointer, so the bytes are held in m_body. The size is set
// first so the body is not measured up to a zero byte.
void CurlTransfer::setPostBody(QByteArray body) {
    m_body = std::move(body);
    curl_easy_setopt(m_handle, CURLOPT_POSTFIELDSIZE, long(m_body.size()));
    curl_easy_setopt(m_handle, CURLOPT_POSTFIELDS, m_body.constData());
}

void CurlTransfer::setMailBody(const QByteArray& text, const char* type) {
    curl_mime_free(m_mime);
    m_mime = curl_mime_init(m_handle);
    curl_mimepart* part = curl_mime_addpart(m_mime);
    curl_mime_data(part, text.constData(), size_t(text.size()));
    curl_mime_type(part, type);
    curl_mime_encoder(part, "quoted-printable");
    curl_easy_setopt(m_handle, CURLOPT_MIMEPOST, m_mime);
}

void CurlTransfer::set(CURLoption option, const QByteArray& value) {
    curl_easy_setopt(m_handle, option, value.constData());
}

// The buffer stays empty when libcurl wrote nothing, and then the code's generic text is used
// instead.
QString CurlTransfer::errorText(CURLcode code) const {
    const QString text = QString::fromUtf8(m_error).trimmed();
    return text.isEmpty() ? QString::fromUtf8(curl_easy_strerror(code)) : text;
}
