"""Indicator functions of korvel; each indicator module is imported on its own."""
