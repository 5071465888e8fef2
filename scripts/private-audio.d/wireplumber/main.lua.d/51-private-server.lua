-- No flatpak portal: it lives on the session bus.
default_access.properties["enable-flatpak-portal"] = false
