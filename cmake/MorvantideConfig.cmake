# Deployment data compiled into Config. Override at configure time, e.g.
#   cmake -DMORVANTIDE_SITE_BASE=https://staging.example.com ...
set(MORVANTIDE_APP_ID "com.morvantide.desktop" CACHE STRING
    "Application id (reverse DNS): D-Bus name, settings, keychain service")
set(MORVANTIDE_SITE_BASE "https://www.morvantide.com" CACHE STRING
    "Public web site of the service (https, no path)")
set(MORVANTIDE_SITE_DISPLAY_HOST "morvantide.com" CACHE STRING
    "Bare domain of the site, as shown inside messages")
set(MORVANTIDE_COGNITO_DOMAIN "https://auth.morvantide.com" CACHE STRING
    "Base URL of the identity provider's hosted sign-in pages (https, no path)")
set(MORVANTIDE_COGNITO_ENDPOINT "https://cognito-idp.us-east-1.amazonaws.com/" CACHE STRING
    "The identity provider's regional JSON API endpoint (https, ending in /)")
set(MORVANTIDE_COGNITO_CLIENT_ID "4h2k8m1q9s3t6v0x5z7b2d4f6" CACHE STRING
    "The identity provider's app client id (25 lower-case letters and digits)")
set(MORVANTIDE_UPDATE_FEED_URL "https://www.morvantide.com/desktop/linux/update.json" CACHE STRING
    "JSON update feed ({version,url,notes}) checked by the update checker")
