/*
 * Converts the upload's UTF-8 strings to QString and passes each notification on as a signal of
 * the Communicate it refers to, which must outlive it.
 */
#include "uploader/ui/communicate.hpp"

namespace vorlo::uploader {

namespace {

QString qtext(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

}  // namespace

void CommunicateNotifications::update_progress(int percent) {
    emit communicator_.update_progress(percent);
}

void CommunicateNotifications::update_label(const std::string& text) {
    emit communicator_.update_label(qtext(text));
}

void CommunicateNotifications::append_text(const std::string& text) {
    emit communicator_.append_text(qtext(text));
}

}  // namespace vorlo::uploader
