# The help page's support address and source-repository page, configuration values of the build.
# Each is empty unless the build is given one, and the help page then leaves out what would send
# the user there. Configure fails, naming the variable, unless a given address forms a "mailto:"
# URL and a given page is an https URL. Run as a script (cmake -D… -P) it checks the values it is
# given.

set(QUORVANTIS_SUPPORT_ADDRESS "" CACHE STRING
  "The e-mail address the help page's \"Email support\" writes to; empty: none")
set(QUORVANTIS_REPOSITORY_PAGE "" CACHE STRING
  "The https address the help page's \"Browse issues & updates\" opens; empty: none")

# One mailbox: a plain local part and a domain of at least two labels, nothing a URL would have to
# escape.
if(NOT QUORVANTIS_SUPPORT_ADDRESS STREQUAL "" AND NOT QUORVANTIS_SUPPORT_ADDRESS MATCHES "^[A-Za-z0-9._+-]+@[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)+$")
  message(FATAL_ERROR "QUORVANTIS_SUPPORT_ADDRESS is \"${QUORVANTIS_SUPPORT_ADDRESS}\", not an e-mail address "
    "that forms a mailto: URL (name@host.domain)")
endif()
# An https URL with a host, an optional port and path, and no character a URL must escape.
if(NOT QUORVANTIS_REPOSITORY_PAGE STREQUAL "" AND NOT QUORVANTIS_REPOSITORY_PAGE MATCHES "^https://[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:[0-9]+)?(/[A-Za-z0-9._~!$&'()*+,;=:@%/-]*)?$")
  message(FATAL_ERROR "QUORVANTIS_REPOSITORY_PAGE is \"${QUORVANTIS_REPOSITORY_PAGE}\", not an https URL "
    "(https://host/path)")
endif()
