/*
 * Defines the virtual destructor, so that deleting through a SecretStore pointer destroys the
 * implementation.
 */
#include "SecretStore.h"

SecretStore::~SecretStore() = default;
