// Host platform services are added here one unit each.
