"""korvel: technical-analysis indicators."""
