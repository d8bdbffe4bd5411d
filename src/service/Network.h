#pragma once

#include <QNetworkAccessManager>
#include <memory>

//! The one network access of the application, shared by the service, the identity provider,
//! the browser sign-in's code exchange and the update check.
namespace Network {

//! An access manager that keeps no cookies: none of the servers needs one, and a cookie set by
//! anything in between (a proxy, a balancer) would otherwise be kept for the whole run and sent
//! back with every later request.
std::unique_ptr<QNetworkAccessManager> make();

} // namespace Network
